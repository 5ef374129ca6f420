#pragma once
// The sample scene of the welcome project, made of generated models, so that the program has something to
// show and slice before the user brings a model of their own.
class Project;

// Replaces the project's objects and supports by the sample objects, standing on the plate around its
// centre. Two of them share one mesh.
void buildSampleScene(Project &project);

// Replaces the project's objects and supports by the sample that the parameter previews slice: one object at the
// plate's centre, a 20 mm square block 12 mm tall with a step, so that top shells show at two heights, and at its
// front a fin 10 mm tall that narrows from 1.2 to 0.5 mm, thinner than two extrusion widths.
void buildPreviewSample(Project &project);
