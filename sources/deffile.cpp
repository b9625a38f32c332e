#include "sources/deffile.h"

bool readDefFile(QByteArrayView, ModuleExports *, QString *error)
{
    *error = QStringLiteral("module-definition files cannot be read yet");
    return false;
}

QByteArray writeDefFile(const ModuleExports &)
{
    return {};
}
