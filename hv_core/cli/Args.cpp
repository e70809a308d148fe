#include "hv_core/cli/Args.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv {

namespace {

bool isOption(const String& argument)
{
    return argument.len() > 0 && (argument[0] == '-' || argument[0] == '/');
}

String optionName(const String& argument)
{
    if (!isOption(argument)) return String();
    return argument.contains(':') ? argument.toFirst(':', false) : argument;
}

String optionValue(const String& argument)
{
    if (!isOption(argument) || !argument.contains(':')) return String();
    return argument.fromFirst(':', false);
}

// The names as registered, so that the help spells them so ("--forceMerge"); they are matched
// without regard to case.
hv::StringVector formsOf(const String& shortName, const String& longName)
{
    hv::StringVector forms {
        String("-") + shortName, String("--") + longName, String("/") + shortName, String("/") + longName};
    if (longName == "help") forms.push_back("/?");
    return forms;
}

} // namespace

namespace impl {

Args::Args(const hv::StringVector& given)
{
    for (const hv::String& a : given) arguments.push_back(a.trim(true, true));
    for (const hv::String& a : arguments) argvStorage.push_back(const_cast<char*>(a.c_str()));
    argc = int(arguments.size());
    argv = argvStorage.empty() ? nullptr : argvStorage.data();

    add("v", "version", "", "Print application version to the console.");
    add("h", "help", "", "Print this help text.");
    add("i", "input", "path", "Input file path.");
    add("o", "output", "path", "Output file path.");

    for (const hv::String& a : arguments) {
        if (gives(a, options[0])) versionRequested = true;
        if (gives(a, options[1])) helpRequested = true;
        if (gives(a, options[2]) && !optionValue(a).isEmpty()) input = optionValue(a);
        if (gives(a, options[3]) && !optionValue(a).isEmpty()) output = optionValue(a);
    }
    // The first argument after the program path is the input when it is not an option; a
    // "/" argument that matches no option form is a path, not an option.
    if (input.isEmpty() && arguments.size() >= 2) {
        hv::String second = arguments[1];
        bool option = second.len() > 0
            && (second[0] == '-' || (second[0] == '/' && matchesAnyForm(optionName(second))));
        if (!option) input = second;
    }
}

void Args::add(const hv::String& shortName, const hv::String& longName, const hv::String& valueName,
    const hv::String& help)
{
    Option fresh {shortName, longName, help, valueName, formsOf(shortName, longName)};
    for (Option& o : options) {
        if (o.longName == longName) {
            logWarning("Redefining arg with long form: '%s'", longName.c_str());
            o = fresh;
            return;
        }
        if (o.shortName == shortName) {
            logWarning("Redefining arg with short form: '%s'", shortName.c_str());
            o = fresh;
            return;
        }
    }
    options.push_back(fresh);
}

const Args::Option* Args::find(const hv::String& name) const
{
    hv::String bare = name.trimCharsStart("-").trimCharsStart("/");
    for (const Option& o : options)
        if (o.shortName.compareNoCase(bare) == 0 || o.longName.compareNoCase(bare) == 0) return &o;
    return nullptr;
}

bool Args::gives(const hv::String& argument, const Option& option) const
{
    hv::String name = optionName(argument);
    return !name.isEmpty() && option.forms.contains(name, true);
}

bool Args::matchesAnyForm(const hv::String& name) const
{
    for (const Option& o : options)
        if (o.forms.contains(name, true)) return true;
    return false;
}

} // namespace impl

Args::Args(int count, char** array) : RefersTo(nullptr)
{
    hv::StringVector list;
    for (int i = 0; i < count; ++i) list.push_back(String(array[i] ? array[i] : ""));
    resetImpl(new impl::Args(list));
}

Args::Args(const hv::StringVector& arguments) : RefersTo(new impl::Args(arguments)) { }

void Args::add(const String& shortName, const String& longName, const String& valueName, const String& help)
{
    m_impl->add(shortName, longName, valueName, help);
}

bool Args::have(const String& name) const
{
    const impl::Args::Option* option = m_impl->find(name);
    if (!option) return false;
    for (const String& a : m_impl->arguments)
        if (m_impl->gives(a, *option)) return true;
    return false;
}

String Args::value(const String& name, const String& fallback) const
{
    if (name == "i" || name == "input") return m_impl->input;
    if (name == "o" || name == "output") return m_impl->output;
    const impl::Args::Option* option = m_impl->find(name);
    if (!option) return fallback;
    const hv::StringVector& args = m_impl->arguments;
    for (unsigned long i = args.size(); i-- > 0;) {
        if (!m_impl->gives(args[i], *option)) continue;
        String v = optionValue(args[i]).trim(true, true);
        if (!v.isEmpty()) return v;
    }
    return fallback;
}

hv::StringVector Args::values(const String& name) const
{
    hv::StringVector out;
    if (name == "i" || name == "input")
        out.push_back(m_impl->input);
    else if (name == "o" || name == "output")
        out.push_back(m_impl->output);
    const impl::Args::Option* option = m_impl->find(name);
    if (!option) return out;
    for (const String& a : m_impl->arguments) {
        if (!m_impl->gives(a, *option)) continue;
        String v = optionValue(a).trim(true, true);
        if (!v.isEmpty()) out.push_back(v);
    }
    return out;
}

Path Args::iPath() const { return Path(m_impl->input, true); }

Path Args::oPath() const { return Path(m_impl->output, true); }

bool Args::versionReqested() const { return m_impl->versionRequested; }

bool Args::helpRequested() const { return m_impl->helpRequested; }

String Args::usage() const
{
    hv::StringVector first;
    for (const auto& o : m_impl->options) first.push_back(o.forms[0]);
    return String::format("[%s]", first.join("|").c_str());
}

String Args::help(const String& title, const String& command, const String& version, const String& arguments,
    const String& example, const String& notice) const
{
    String text = "\n";
    text += title + " " + version;
    if (notice.isEmpty())
        text += String::format(" (c) %lu, all rights reserved.", sys::Time::year());
    else
        text += String(", ") + notice;
    text += String("\n\nUSAGE\n\n    ") + command;
    if (!arguments.isEmpty()) text += String(" ") + arguments;
    text += String(" ") + usage() + "\n";
    if (!example.isEmpty()) text += String("\nEXAMPLE\n\n    ") + command + " " + example + "\n";
    text += "\nOPTIONS\n";
    for (const auto& o : m_impl->options) {
        String p = o.valueName.isEmpty() ? String() : String::format(":<%s>", o.valueName.c_str());
        text += String("\n    ") + o.longName + "\n\n";
        text += String("        ") + o.forms[0] + p + " [ " + o.forms[1] + p + " ]\n";
        text += String("        ") + o.forms[2] + p + " [  " + o.forms[3] + p + " ]\n";
        if (o.longName == "help") text += "        /?\n";
        text += String("\n        NOTES: ") + o.help + "\n";
    }
    text += "\n\n";
    return text;
}

hv::StringVector Args::unknown() const
{
    hv::StringVector out;
    const hv::StringVector& args = m_impl->arguments;
    for (unsigned long i = 1; i < args.size(); ++i) {
        String a = args[i];
        // Only "-" arguments can be unknown: a "/" argument that matches no form is a path.
        if (a.len() == 0 || a[0] != '-') continue;
        if (!m_impl->matchesAnyForm(optionName(a))) out.push_back(a);
    }
    return out;
}

bool Args::ok() const { return unknown().empty(); }

void Args::report() const
{
    hv::StringVector u = unknown();
    if (u.empty()) return;
    logInfo("Received arguments: %s", rawArguments().c_str());
    logError("Unknown argument%s: %s", u.size() == 1 ? "" : "s", u.join(", ").c_str());
}

String Args::rawArguments() const { return m_impl->arguments.join(" "); }

hv::StringVector Args::sArgs() const { return m_impl->arguments; }

int Args::argc() const { return m_impl->argc; }

char** Args::argv() const { return m_impl->argv; }

} // namespace hv
