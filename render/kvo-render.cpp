// kvo-render: renders the synthesizer offline, deterministically, to a WAV file.
#include "render/RenderCommand.h"

int main(int argc, char** argv) { return RunRenderCommand(argc, argv); }
