// A compiled terrain installed where there is no window (kvo-render, the preset
// generator): alerts go to standard error, the terrain to the synth.
//
// One thread: the one that owns the synth's settings (the renderer may play on
// another; an old add-on is unloaded only once it has left it).
#pragma once

#include <string>

#include "compiler/AddonCompiler.h"

class HeadlessSound;
class Synth;

// Gives a headless sound its compile (a compiler of its own, whose replaced add-ons are
// unloaded once the synth's readers have left them) and io's sample decoder.
void GiveTerrainSources(HeadlessSound& sound);

// Installs build in synth (may be null: nothing plays it) and has compiler adopt it,
// or prints its alerts as "Error: ..." lines. *text (may be null) gets the expression
// as the add-on reports it. Returns the build's status.
status_t InstallTerrain(AddonCompiler& compiler, AddonBuild build, Synth* synth, std::string* text = nullptr);

// Builds expression with the template and files of appDirectory/functions and installs
// it as above.
status_t InstallExpression(AddonCompiler& compiler, const char* expression, const std::string& appDirectory,
                           Synth* synth, std::string* text = nullptr);

// kvo-render's --expression: one compile with a compiler of its own, whose add-on stays
// loaded for the rest of the process, so call this once per process.
status_t CompileExpression(const char* expression, const char* appDirectory, Synth* synth);
