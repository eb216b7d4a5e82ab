#pragma once

#include <string>

namespace plugwell::test {

// com.adobe.CSXS.<N> preferences as a Mac writes them in XML, with a value of every kind, a
// nested PlayerDebugMode that is not the host's switch, a comment, CDATA and escaped text.
inline const std::string kCsxsPreferences =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>LogLevel</key>\n"
    "\t<string>6</string>\n"
    "\t<key>CEPHtmlEngineCount</key>\n"
    "\t<integer>-3</integer>\n"
    "\t<key>Scale</key>\n"
    "\t<real>1.2500000000000000</real>\n"
    "\t<key>AllowRemote</key>\n"
    "\t<true/>\n"
    "\t<key>Trace</key>\n"
    "\t<false/>\n"
    "\t<!-- kept by hand -->\n"
    "\t<key>LastRun</key>\n"
    "\t<date>2024-03-01T09:30:00Z</date>\n"
    "\t<key>Token</key>\n"
    "\t<data>\n"
    "\tAAECA/8=\n"
    "\t</data>\n"
    "\t<key>Paths</key>\n"
    "\t<array>\n"
    "\t\t<string>/Users/ana/Panels &amp; Tools</string>\n"
    "\t\t<string><![CDATA[a<b]]></string>\n"
    "\t\t<integer>7</integer>\n"
    "\t</array>\n"
    "\t<key>Nested</key>\n"
    "\t<dict>\n"
    "\t\t<key>PlayerDebugMode</key>\n"
    "\t\t<string>0</string>\n"
    "\t</dict>\n"
    "\t<key>Empty</key>\n"
    "\t<string></string>\n"
    "</dict>\n"
    "</plist>\n";

// The same preferences with the switch on, added as the last key.
inline const std::string kCsxsPreferencesOn = [] {
    std::string text = kCsxsPreferences;
    const std::string end = "</dict>\n</plist>\n";
    text.insert(text.size() - end.size(), "\t<key>PlayerDebugMode</key>\n\t<string>1</string>\n");
    return text;
}();

}  // namespace plugwell::test
