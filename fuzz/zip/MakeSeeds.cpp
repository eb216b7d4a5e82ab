// Writes a small seed corpus of well-formed and broken archives into the folder given.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZipWriter.h"

namespace fs = std::filesystem;
using plugwell::test::ZipWriter;

// Takes exactly one argument, the output folder, and exits with 2 otherwise; each seed becomes
// FOLDER/NAME.zip.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_zip_seeds FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    std::string longText;
    // 400 copies of the 45-byte sentence, each followed by its index (1090 digits in all), give
    // 19090 bytes of repetitive text, so deflated entries hold real compressed data.
    for (int i = 0; i < 400; ++i) {
        longText += text + std::to_string(i);
    }

    // Each pair is a file name and a builder that fills a fresh writer; two seeds with the same
    // name would write the same file.
    const std::vector<std::pair<std::string, std::function<void(ZipWriter&)>>> seeds = {
        {"empty", [](ZipWriter&) {}},
        {"comment", [](ZipWriter& z) { z.comment("an archive comment"); }},
        {"stored", [&](ZipWriter& z) { z.addStored("a.txt", text); }},
        {"deflated", [&](ZipWriter& z) { z.addDeflated("CSXS/manifest.xml", longText); }},
        {"package",
         [&](ZipWriter& z) {
             z.addDirectory("CSXS/");
             z.addDeflated("CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=\"a\"/>");
             z.addDirectory("js");
             z.addStored("js/main.js", text);
             z.addDeflated("index.html", longText);
         }},
        {"descriptor", [&](ZipWriter& z) { z.addDeflated("d.txt", longText).dataDescriptor(); }},
        {"descriptor-sizes", [&](ZipWriter& z) { z.addStored("d.txt", text).dataDescriptor(true); }},
        {"descriptor-empty", [](ZipWriter& z) { z.addStored("e", "").dataDescriptor(); }},
        {"wrong-crc", [&](ZipWriter& z) { z.addDeflated("c.txt", text).crc(1); }},
        {"method-12", [&](ZipWriter& z) { z.addStored("b.bz2", text).method(12); }},
        {"bad-local",
         [&](ZipWriter& z) {
             z.addStored("a", "a");
             // One more than the standard local header signature 0x04034B50, so the second entry's
             // header is not recognised.
             z.addStored("b", text).localSignature(0x04034B51);
         }},
        {"bad-central",
         [&](ZipWriter& z) {
             z.addStored("a", text);
             // A zero central-directory signature.
             z.directorySignature(0);
         }},
        {"trailing",
         [&](ZipWriter& z) {
             z.addStored("a", text).crc(0);
             z.trailing("junk");
         }},
        {"comment-signature",
         [&](ZipWriter& z) {
             z.addStored("a", text);
             // The comment holds the end-of-central-directory signature, which tests a reader that
             // scans backwards for the end record.
             z.comment("PK\x05\x06 inside");
         }},
        {"prefix",
         [&](ZipWriter& z) {
             // A 17-byte shell script before the archive shifts every offset the records hold.
             z.prefix("#!/bin/sh\nexit 0\n");
             z.addStored("a", text);
         }},
        {"names",
         [](ZipWriter& z) {
             // A name that is not valid UTF-8, stored without the UTF-8 flag, next to a multi-byte
             // name marked with utf8().
             z.addStored("m\x81nchen", "cp437");
             z.addStored("\xE4\xB8\x96\xE7\x95\x8C", "utf8").utf8();
             z.addStored("  spaced  ", "");
             z.addStored("a:b", "");
         }},
        {"hostile",
         [](ZipWriter& z) {
             // Absolute, doubled-slash, backslash and parent-relative names, which extraction must
             // keep inside its folder.
             z.addStored("/abs/file", "x");
             z.addStored("a//b", "x");
             z.addStored("dir\\..\\x", "x");
             z.addStored("../evil.txt", "x");
         }},
        {"conflict",
         [](ZipWriter& z) {
             // A duplicated name, then a path that runs through a file.
             z.addStored("f", "file");
             z.addStored("f", "again");
             z.addStored("f/g", "under a file");
         }},
        {"empty-names",
         [](ZipWriter& z) {
             // An empty name and a folder named only "/".
             z.addStored("", "x");
             z.addDirectory("/");
         }},
        {"zip64",
         [&](ZipWriter& z) {
             z.addDirectory("CSXS/").zip64();
             z.addDeflated("CSXS/manifest.xml", longText).zip64();
             z.addStored("a.txt", text);
             z.zip64End();
         }},
        {"zip64-descriptor",
         [&](ZipWriter& z) {
             z.addDeflated("d.txt", longText).zip64().dataDescriptor();
             z.addStored("e.txt", text).zip64().dataDescriptor(true);
             z.zip64End();
         }},
        {"zip64-plain-end",
         [&](ZipWriter& z) {
             z.addStored("a.txt", text).zip64();
             // Rewrites the plain end record to agree with the zip64 one: one entry, with its size
             // and offset narrowed to 32 bits.
             z.zip64End([](ZipWriter::EndRecords& end) {
                 end.count = 1;
                 end.size = static_cast<std::uint32_t>(end.zip64Size);
                 end.offset = static_cast<std::uint32_t>(end.zip64Offset);
             });
         }},
    };
    // Each seed gets a new writer, so no entry or setting carries over from one archive to the
    // next.
    for (const auto& [name, build] : seeds) {
        ZipWriter zip;
        build(zip);
        zip.write(folder / (name + ".zip"));
    }
    return 0;
}
