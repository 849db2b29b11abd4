/*
 * Gives the abstract geocoder's virtual destructor its one out-of-line definition.
 */
#include "platform/ReverseGeocoder.h"

ReverseGeocoder::~ReverseGeocoder() = default;
