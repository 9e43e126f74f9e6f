#pragma once

#include <string>

namespace helper {
class ParameterContainer;
}

// The parameter values of one script that its script object of the moment
// does not hold: all of them while its text does not load, and those it does
// not declare (an editor's save read while the file was empty or half
// written, a parameter left out for a while). A value waits here until a
// script object declares its parameter again with the same kind, and is
// written into the parameter file beside the script's own, so that what the
// user set is never lost to a text read at the wrong moment.
//
// Not thread safe: the owning ScriptManager guards it with its mutex.
class HeldParameters {
public:
    // Holds the entries of a parameter text ({"paramaters": {"<name>":
    // {...}}}) over those held. Text from a settings file names it (file):
    // the values are judged against the kinds the script declares when they
    // are given, and a refusal then names the file and keeps it aside before
    // it is written over. Text that is no parameter text holds nothing, is
    // logged ("Failed to desialize paramater data. what(): ...") and, from a
    // file, noted as refused; the result is false.
    bool hold(const std::string& text, const std::wstring& file = {});

    // Gives the script the held values of the parameters it declares (its
    // setters clamp them as usual); those entries are held no longer. A value
    // held for another kind than the script now declares is dropped and the
    // script's default stays; one read from a file counts as refused then.
    // Values of parameters the script does not declare stay held.
    void giveTo(helper::ParameterContainer& script);

    // The parameter text to save: the script's own with the held entries of
    // the parameters it does not declare. Without a script (its text did not
    // load) the held entries alone, or an empty text when none are held.
    std::string textWith(const helper::ParameterContainer* script) const;

private:
    std::string entries_; // the held entries as a JSON object; empty when none
    std::wstring file_;   // the settings file they were read from, until judged
};
