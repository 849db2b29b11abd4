#pragma once

#include "http/Reply.h"
#include "http/WriteKey.h"

#include <functional>
#include <optional>

class Catalog;

// The answers routes give about a catalog write. A write request's answer is made inside the write
// that changes the catalog and kept there under its Idempotency-Key (KeptAnswers), so that the
// change and the answer a repeat gets are one: an engine killed between them knows both or
// neither.
namespace SaveReply {

// 500 "cannot save: <reason>" for a write the catalog refused.
Reply failed(const Catalog &catalog);
// Runs `change` as one write (see Catalog::write) and answers what it answers, kept under `key` in
// the same write when it is a 2xx answer. No answer refuses the write (500 "cannot save"); an answer
// outside 2xx undoes it and is given as it is.
Reply answer(Catalog &catalog, const WriteKeyPtr &key, const std::function<std::optional<Reply>()> &change);
// The same for a change that answers {} once it is saved.
Reply write(Catalog &catalog, const WriteKeyPtr &key, const std::function<bool()> &change);
// Keeps an answer made outside the catalog (a change of the engine's state, a file) in a write of its
// own, right after the change: a repeat of the request is answered with it. The answer, or 500 when
// the catalog refused to keep it; no write without a key or for an answer outside 2xx.
Reply kept(Catalog &catalog, const WriteKeyPtr &key, Reply answer);
// Runs a write route's handler inside one write, so that what it checks before it writes and what
// it writes are one: a close of a protected collection comes wholly before or wholly after, and a
// write that came after it finds its photos gone instead of changing nothing and answering 200. A
// 2xx answer stands only once the write is saved (500 "cannot save" otherwise); a refusal undoes it.
Reply judged(Catalog &catalog, const std::function<Reply()> &handle);

} // namespace SaveReply
