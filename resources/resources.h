#pragma once
// The built-in resources under ":/res/": shader sources, textures, the icon sheet, the heat palette, the
// print-head mesh and the welcome project. Programs and test mains register them once, before anything reads them.
void initResources();
