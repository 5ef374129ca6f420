#pragma once
// The built-in resources under ":/res/": shader sources, textures, the icon sheet, the heat palette and the
// print-head mesh. Programs and test mains register them once, before anything reads them.
void initResources();
