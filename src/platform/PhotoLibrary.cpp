#include "platform/PhotoLibrary.h"

PhotoLibrary::~PhotoLibrary() = default;
