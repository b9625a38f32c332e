#pragma once

#include <QString>

// What a call that can fail says of it, as a value: nothing when it did what it was asked,
// else why not, in words for people ("No such file or directory", "line 12: an empty
// name"). The core's one way to fail; a result that says more (what a file held, where a
// reader stopped) carries the same error and ok() beside the rest.
struct [[nodiscard]] Outcome
{
    QString error; // empty when the call did what it was asked

    bool ok() const { return error.isEmpty(); }
};
