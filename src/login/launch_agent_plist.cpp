/*
 * Builds the property list that starts one program at login. Label and path are escaped first, and
 * the document is put together only when both are accepted.
 */
#include "login/launch_agent_plist.hpp"

#include "core/unicode_text.hpp"

namespace orvane::login {

namespace {

Result<std::string> xml_text(std::string_view text) {
    // Text that the lossy conversion would change is refused rather than altered, since an altered
    // path would name another file.
    if (net::utf8_lossy(text) != text)
        return make_error("not UTF-8");
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character without the cast.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return make_error("holds a control character");
        // Each input character is looked at once, so the "&" of an inserted entity is not escaped
        // again: a&b becomes a&amp;b.
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

}  // namespace

Result<std::string> launch_agent_plist(std::string_view label, std::string_view executable) {
    auto label_text = xml_text(label);
    // xml_text returns only the end of a sentence; the prefix completes it, as in "the label not
    // UTF-8".
    if (!label_text)
        return make_error("the label " + label_text.error());
    auto path_text = xml_text(executable);
    if (!path_text)
        return make_error("the executable path " + path_text.error());
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>" +
           label_text.value() +
           "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>" +
           path_text.value() +
           "</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "</dict>\n"
           "</plist>\n";
}

}  // namespace orvane::login
