#pragma once
// What a call that can fail and has nothing else to give returns: why it failed, or nothing.

#include <QString>

/**
 * The result of a call that can fail and gives nothing else. Calls that give more return a struct of
 * their own with the same two members beside their results.
 */
struct Outcome {
    /** Why the call failed, in words fit for the user (naming the file or peer); empty on success. */
    QString error;
    bool ok() const { return error.isEmpty(); }
};
