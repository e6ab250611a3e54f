/*
 * Expands the command table into the caller's rows, one per entry in table order, turning each
 * signature string into an argument count and type codes.
 */
#include "vm/command_table.h"

#include <cstring>

namespace vm {

void buildCommandRows(CommandRow (&rows)[commandCount])
{
    for (int i = 0; i < commandCount; ++i) {
        const CommandEntry& e = commandTable[i];
        CommandRow& row = rows[i];
        row = {};
        // The same table index that CommandBinder stores in a binding.
        row.handlerNumber = uint32_t(i);
        row.argumentCount = int16_t(std::strlen(e.signature));
        row.needsSetup = e.needsSetup ? 1 : 0;
        row.resultKind = e.resultKind;
        // One letter per argument: "SMF" gives count 3 and Int, String, Float; later slots stay as
        // cleared above.
        for (int k = 0; k < row.argumentCount && k < maxSignatureLength; ++k) {
            switch (e.signature[k]) {
            case 'S': row.typeCodes[k] = TypeCode::Int; break;
            case 'M': row.typeCodes[k] = TypeCode::String; break;
            case 'F': row.typeCodes[k] = TypeCode::Float; break;
            default: row.typeCodes[k] = TypeCode::None; break;
            }
        }
        row.nameLength = uint32_t(std::strlen(e.name));
        row.name = e.name;
    }
}

}  // namespace vm
