// The model codes the program knows, checked in one place: the job definition file's reader
// refuses any other, and the stages that read the items or the data by the model code refuse it
// as well when handed settings from elsewhere.
#pragma once

// 1: items with integer discrimination indices as weights; 2: items with a discrimination, a
// guessing parameter and step parameters, with a Warm estimate of every person's ability.
constexpr bool isKnownModelCode(int modelCode) { return modelCode == 1 || modelCode == 2; }

// Throws JobError " ***Error: model code N is not known; it must be 1 or 2" unless `modelCode`
// is known.
void requireKnownModelCode(int modelCode);
