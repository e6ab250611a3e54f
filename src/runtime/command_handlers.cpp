/*
 * Builds the table that turns a command number into the function that carries it out. Each slot
 * starts with a handler that ends the run, then the family lists overwrite the slots they
 * implement. The table is made on first use and only read afterwards.
 */
#include <cstdio>
#include <string>

#include "builtins/file_commands.h"
#include "builtins/system_commands.h"
#include "builtins/value_commands.h"
#include "graphics2d/graphics_commands.h"
#include "audio/cd_commands.h"
#include "audio/music_commands.h"
#include "audio/wave_commands.h"
#include "input/input_commands.h"
#include "render3d/render_commands.h"
#include "scene3d/scene_commands.h"
#include "runtime/error_table.h"
#include "runtime/runtime.h"
#include "runtime/vm_context.h"

namespace runtime {

namespace {

// Commands whose subsystem this player does not have yet: say so plainly and
// end the run, rather than carry on as if the command had done its work.
uint32_t cmdNotAvailable(VmContext& vm)
{
    const CommandRow& row = vm.runtime().state.commandRows[vm.currentCommand()];
    if (vm.runtime().boxes)
        reportPlayerMessage(*vm.runtime().boxes,
                            std::string(row.name) + ": this command is not available in this version of the player.");
    vm.requestStop(EndReason::Error);
    return 0;
}

struct HandlerTable {
    CommandHandler handlers[commandCount];
    HandlerTable()
    {
        for (CommandHandler& h : handlers)
            h = &cmdNotAvailable;
        // The braced list deduces one element type, so these functions must share one return type.
        // Should two lists bind the same number, the later list wins; numbers outside 1 to 246 are
        // dropped, which keeps slot 0 on the stopping handler.
        for (auto family : {builtins::valueCommands(), builtins::systemCommands(), builtins::fileCommands(),
                            graphics2d::graphicsCommands(), input::inputCommands(),
                            audio::musicCommands(), audio::waveCommands(), audio::cdCommands(),
                            scene3d::frameCommands(), scene3d::cameraCommands(), scene3d::lightCommands(),
                            scene3d::primitiveCommands(), scene3d::queryCommands(),
                            render3d::renderCommands()})
            for (const CommandBinding& b : family)
                if (b.number > 0 && b.number < commandCount)
                    handlers[b.number] = b.handler;
    }
};

}  // namespace

const CommandHandler* commandHandlers()
{
    // Callers may keep the pointer, as the static lives until the program exits.
    static const HandlerTable table;
    return table.handlers;
}

bool commandAvailable(int number)
{
    // The range test comes first, so a number such as -1 or 247 never indexes the table.
    return number > 0 && number < commandCount && commandHandlers()[number] != &cmdNotAvailable;
}

}  // namespace runtime
