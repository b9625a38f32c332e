#include "readers/imagemodule.h"

ExportReadOutcome readImageModule(const QByteArray &path, ImageDetails wanted,
                                  ModuleExports *module, pe::Access access)
{
    NameBlocks names(&module->names);
    ExportReadOutcome read =
        readExports(path.constData(), &names,
                    wanted == ImageDetails::Read ? &module->details : nullptr, access);
    module->path = path;
    module->dllName = read.dllName;
    module->machine = read.machine;
    module->read = read;
    module->damage = damageDescription(read.damage);
    module->storage = names.storage();
    return read;
}
