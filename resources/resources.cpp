/*
 * Registers the compiled-in res collection, from global scope as Qt's macro requires.
 */
#include "resources/resources.h"

#include <QtGlobal>

void initResources()
{
    Q_INIT_RESOURCE(res);
}
