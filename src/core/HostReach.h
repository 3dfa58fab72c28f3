#pragma once

#include "ProcessLauncher.h"

#include <QString>

// What an ssh run said of its host: reached, or why not, in ssh's own words.
struct HostReach
{
    enum class Kind {
        Reached,
        Unreachable, // refused, unknown name, no route, login refused
        NotAnswering, // connected or connecting, but no answer in time
        HostKeyUnknown, // no key of the host is known: the user may accept one
        HostKeyChanged, // the host shows another key than the known one: refused
        ToolMissing, // logged in, but the tool is not there
    };
    Kind kind = Kind::Reached;
    // ssh's own words (its last meaningful line), plain text, for
    // "not reachable: <reason>".
    QString reason;
    // The key the host showed ("SHA256:…"), where ssh printed it.
    QString fingerprint;

    bool reached() const { return kind == Kind::Reached; }
    // Exit 255 and standard error tell ssh's own failures; a run ended at its
    // time limit did not answer; 126/127 are the remote shell's (or env's)
    // "not found" and "cannot run"; a run cut at its output cap was answered.
    static HostReach classify(const ProcessLauncher::Result &result);
};
