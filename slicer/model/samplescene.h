#pragma once
// The sample scene of the welcome project, made of generated models, so that the program has something to
// show and slice before the user brings a model of their own.
class Project;

// Replaces the project's objects and supports by the sample objects, standing on the plate around its
// centre. Two of them share one mesh.
void buildSampleScene(Project &project);
