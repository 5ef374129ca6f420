#include "host/hostresources.h"

#include <QtGlobal>

void initHostResources()
{
    // The pictures are compiled into the static host library, whose registration the linker keeps only when
    // something calls it.
    static const bool registered = [] {
        Q_INIT_RESOURCE(hostres);
        return true;
    }();
    Q_UNUSED(registered);
}
