#pragma once

#include <initializer_list>

#include "Sandbox.h"

namespace plugwell::test {

// A host application the window tests run against, as its catalogue file describes it.
struct TestHost {
    const char* file;
    const char* code;
    const char* name;
    const char* version;
    const char* specifier;
};

inline constexpr TestHost kPhotoshop{"{PHXS-25}.xml", "PHXS", "Adobe Photoshop 2024", "25.0",
                                     "photoshop-2024"};
inline constexpr TestHost kIllustrator{"{ILST-28}.xml", "ILST", "Adobe Illustrator 2024", "28.0",
                                       "illustrator-2024"};
inline constexpr TestHost kInDesign{"{IDSN-19}.xml", "IDSN", "Adobe InDesign 2024", "19.0", "indesign-2024"};

// Installs the hosts on the sandbox root: a catalogue file each, where discovery reads them.
void addHosts(const Sandbox& sandbox, std::initializer_list<TestHost> hosts);

}  // namespace plugwell::test
