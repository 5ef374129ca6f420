#include "common/utils.h"
