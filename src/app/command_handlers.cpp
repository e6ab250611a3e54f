/*
 * Builds the table that maps a command number to the function that carries it out. The table
 * starts with a fallback in each slot, then the bindings of each family are laid over it, so a
 * number that no family binds still has something to call. The fallback's address doubles as the
 * mark for an unavailable command. The table is built on first use and shared by both public
 * functions.
 */
#include "app/command_handlers.h"

#include <cstdio>
#include <string>

#include "builtins/file_commands.h"
#include "builtins/system_commands.h"
#include "builtins/text_input_commands.h"
#include "builtins/value_commands.h"
#include "graphics2d/graphics_commands.h"
#include "audio/cd_commands.h"
#include "audio/music_commands.h"
#include "audio/wave_commands.h"
#include "input/input_commands.h"
#include "net/net_commands.h"
#include "render3d/render_commands.h"
#include "scene3d/scene_commands.h"
#include "vm/error_table.h"
#include "vm/message_boxes.h"
#include "vm/vm_context.h"

namespace app {

namespace {

// Commands whose subsystem this player does not have yet: say so plainly and
// end the run, rather than carry on as if the command had done its work.
uint32_t cmdNotAvailable(vm::VmContext& vm)
{
    // The row of the running command supplies the name shown in the message.
    const vm::CommandRow& row = vm.state().commandRows[vm.currentCommand()];
    if (vm.boxes() != nullptr)
        vm::reportPlayerMessage(*vm.boxes(),
                            std::string(row.name) + ": this command is not available in this version of the player.");
    // Stands outside the test for boxes: the run ends even when there is nowhere to show the
    // message.
    vm.requestStop(vm::EndReason::Error);
    return 0;
}

struct HandlerTable {
    vm::CommandHandler handlers[vm::commandCount];
    HandlerTable()
    {
        // Must come before the families are copied in, or it would overwrite their handlers.
        for (vm::CommandHandler& h : handlers)
            h = &cmdNotAvailable;
        // Bindings numbered 0 or past the table are skipped, so slot 0 keeps the fallback. If two
        // families bind one number, the later in this list wins.
        for (auto family : {builtins::valueCommands(), builtins::systemCommands(), builtins::fileCommands(),
                            builtins::textInputCommands(),
                            graphics2d::graphicsCommands(), input::inputCommands(),
                            audio::musicCommands(), audio::waveCommands(), audio::cdCommands(),
                            net::netCommands(), net::downloadCommands(),
                            scene3d::frameCommands(), scene3d::cameraCommands(), scene3d::lightCommands(),
                            scene3d::primitiveCommands(), scene3d::queryCommands(), scene3d::modelCommands(),
                            scene3d::animationCommands(),
                            render3d::renderCommands()})
            for (const vm::CommandBinding& b : family)
                if (b.number > 0 && b.number < vm::commandCount)
                    handlers[b.number] = b.handler;
    }
};

}  // namespace

const vm::CommandHandler* commandHandlers()
{
    // Built once, at the first call; being static, it keeps the returned pointer valid afterwards.
    static const HandlerTable table;
    return table.handlers;
}

bool commandAvailable(int number)
{
    // The range is tested first, so a number outside the table gives false instead of a read past
    // its end.
    return number > 0 && number < vm::commandCount && commandHandlers()[number] != &cmdNotAvailable;
}

}  // namespace app
