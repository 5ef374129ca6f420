#pragma once
// The host's built-in pictures (status LEDs and button icons) under ":/". The program and the test mains
// register them once, before a panel is built.
void initHostResources();
