#pragma once

#include "Reply.h"

#include <functional>

class Catalog;

// The answers routes give about a catalog write.
namespace SaveReply {

// 500 "cannot save: <reason>" for a write the catalog refused.
Reply failed(const Catalog &catalog);
// Runs change as one write (see Catalog::write); answers {} once it is saved.
Reply write(Catalog &catalog, const std::function<bool()> &change);

} // namespace SaveReply
