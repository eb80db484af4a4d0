#include "login/desktop_entry.hpp"

#include "core/unicode_text.hpp"

namespace orvane::login {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool has_control_character(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

bool is_utf8(std::string_view text) {
    return net::utf8_lossy(text) == text;
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool desktop_entry_hidden(std::string_view text) {
    bool in_main_group = false;
    bool hidden = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = trim_spaces(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        // Keys are case-sensitive; spaces around "=" do not count.
        if (in_main_group && eq != std::string_view::npos &&
            trim_spaces(line.substr(0, eq)) == "Hidden") {
            // The common key-file reader takes "1" for true as well.
            const std::string_view value = trim_spaces(line.substr(eq + 1));
            hidden = value == "true" || value == "1";
        }
    }
    return hidden;
}

Result<std::string> desktop_exec_argument(std::string_view argument) {
    if (argument.empty())
        return make_error("the executable path is empty");
    if (has_control_character(argument))
        return make_error("the executable path holds a control character");
    if (!is_utf8(argument))
        return make_error("the executable path is not UTF-8");
    // The format writes "%" as "%%", but the launcher most desktops use looks for the program
    // under the doubled name and drops the entry; refusing is better than a silent no-start.
    if (argument.find('%') != std::string_view::npos)
        return make_error(
            "the executable path holds \"%\", which desktop launchers do not read alike");

    // Every character that needs a backslash inside quotes is itself reserved, so it always comes
    // with the quotes. The string escapes apply on top: the quoting's "\" is written "\\".
    const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    for (const char ch : argument) {
        switch (ch) {
            case '"':
            case '`':
            case '$':
                out += R"(\\)";
                out += ch;
                break;
            case '\\':
                out += R"(\\\\)";
                break;
            default:
                out += ch;
        }
    }
    if (quote)
        out += '"';
    return out;
}

Result<std::string> autostart_desktop_entry(std::string_view product, std::string_view executable) {
    auto exec = desktop_exec_argument(executable);
    if (!exec)
        return exec;
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += product;
    text += "\nExec=";
    text += exec.value();
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

}  // namespace orvane::login
