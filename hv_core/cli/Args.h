#pragma once
// Command-line parser: process arguments and a registry of options written "-s", "--long",
// "/s" or "/long" (any case), with a value after the first ":" of the same argument.
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

#include <vector>

namespace hv {

class Path;

namespace impl {

class Args : public RefCounted {
public:
    struct Option {
        hv::String shortName;
        hv::String longName;
        hv::String help;
        hv::String valueName;
        hv::StringVector forms;
    };

    Args(const hv::StringVector& arguments);

    int argc = 0;
    char** argv = nullptr;
    hv::StringVector arguments;
    std::vector<char*> argvStorage;
    hv::String input;
    hv::String output;
    bool versionRequested = false;
    bool helpRequested = false;
    std::vector<Option> options;

    void add(const hv::String& shortName, const hv::String& longName, const hv::String& valueName,
        const hv::String& help);
    const Option* find(const hv::String& name) const;
    bool gives(const hv::String& argument, const Option& option) const;
    bool matchesAnyForm(const hv::String& optionName) const;
};

} // namespace impl

class Args : public RefersTo<impl::Args> {
public:
    Args(int count, char** array);
    explicit Args(const hv::StringVector& arguments);

    void add(const String& shortName, const String& longName, const String& valueName, const String& help);
    bool have(const String& name) const;
    String value(const String& name, const String& fallback = String()) const;
    hv::StringVector values(const String& name) const;
    Path iPath() const;
    Path oPath() const;
    bool versionReqested() const;
    bool helpRequested() const;
    String usage() const;
    String help(const String& title, const String& command, const String& version, const String& arguments,
        const String& example, const String& notice) const;
    hv::StringVector unknown() const;
    bool ok() const;
    void report() const;
    String rawArguments() const;
    hv::StringVector sArgs() const;
    int argc() const;
    char** argv() const;
};

} // namespace hv
