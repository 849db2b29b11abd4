#include "app/Diagnostics.h"
