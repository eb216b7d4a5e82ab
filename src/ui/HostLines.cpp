/*
 * Turns a manifest's host entries into one line of text per product, with a tooltip, for the
 * window to show. Entries are grouped by product name first, so several codes and repeated entries
 * for one product give a single line, or one line for each installed host of it. Each installed
 * line says whether it loads, taken from the load verdict when one is given for that host, and
 * otherwise whether its version fits the declared ranges. Products with no installed host, and
 * codes CEP does not know, get a line of their own.
 */
#include "ui/HostLines.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "catalogue/Compatibility.h"
#include "catalogue/HostCodes.h"

namespace plugwell {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("HostLines", text);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The manifest's entries for one product, in the order the manifest first names it.
struct ProductEntries {
    // For unknown codes this is the trimmed, upper-cased code, so " phsx" and "PHSX" fall into one
    // group.
    QString name;  // "Photoshop", or the code itself when CEP does not know it
    // Set from the first entry that opens the group; later entries join by name alone.
    bool known = true;
    std::vector<ManifestHost> entries;
};

// Groups by display name, so codes that productForCode maps to the same product share one group,
// in the order each name first appears.
std::vector<ProductEntries> groupByProduct(const std::vector<ManifestHost>& declared) {
    std::vector<ProductEntries> groups;
    for (const ManifestHost& host : declared) {
        const HostProduct* product = productForCode(host.code);
        const QString name =
            product != nullptr
                ? QString::fromUtf8(product->name.data(), static_cast<qsizetype>(product->name.size()))
                : qs(host.code).trimmed().toUpper();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ProductEntries& each) { return each.name == name; });
        if (group == groups.end()) {
            groups.push_back({name, product != nullptr, {}});
            // push_back may reallocate, so the iterator from find_if is no longer valid and is
            // taken again from the new end.
            group = std::prev(groups.end());
        }
        group->entries.push_back(host);
    }
    return groups;
}

// Two ranges are the same only when both bounds and whether each is included agree; "22.0" and
// "22" differ as texts.
bool sameRange(const VersionRange& a, const VersionRange& b) {
    return a.min == b.min && a.max == b.max && a.minIncluded == b.minIncluded &&
           a.maxIncluded == b.maxIncluded;
}

// The ranges of a product's entries in words, each once: "22.0 or later", "20.0 to 21.9 or 23.0 or later".
QString rangesInWords(const std::vector<ManifestHost>& entries) {
    std::vector<VersionRange> ranges;
    for (const ManifestHost& entry : entries) {
        if (std::none_of(ranges.begin(), ranges.end(),
                         [&](const VersionRange& seen) { return sameRange(seen, entry.range); })) {
            ranges.push_back(entry.range);
        }
    }
    QStringList words;
    for (const VersionRange& range : ranges) {
        words.append(rangeInWords(range));
    }
    // Several distinct ranges read as alternatives, joined by the translated " or ".
    return words.join(tr(" or "));
}

// "PHSP [22.0,99.9], PHXS [22.0,99.9]": what the manifest writes, each entry once.
QString codesAsWritten(const std::vector<ManifestHost>& entries) {
    QStringList written;
    for (const ManifestHost& entry : entries) {
        // Each item keeps the code trimmed and the version exactly as written, and repeats are
        // dropped by comparing the whole item text.
        const QString item = entry.version.empty()
                                 ? qs(entry.code).trimmed()
                                 : QStringLiteral("%1 %2").arg(qs(entry.code).trimmed(), qs(entry.version));
        if (!written.contains(item)) {
            written.append(item);
        }
    }
    return written.join(QStringLiteral(", "));
}

// Returns a pointer into `loads->hosts`, or null when no verdict is given yet or no entry matches.
const HostLoad* loadOf(const LoadVerdict* loads, const AdobeApp& host) {
    if (loads == nullptr) {
        return nullptr;
    }
    for (const HostLoad& each : loads->hosts) {
        // A verdict entry counts only when signature, version and name all agree, so two installs
        // of one product with different versions are told apart.
        if (each.host.signature == host.signature && each.host.version == host.version &&
            each.host.name == host.name) {
            return &each;
        }
    }
    return nullptr;
}

// Why a host does not load it, in a few words; the load model's full sentence goes in the tooltip.
QString shortReason(const LoadProblem& problem, const std::vector<ManifestHost>& entries) {
    switch (problem.reason) {
        // A host outside the range is described by this product's ranges in words, not by the load
        // model's message.
        case LoadReason::HostVersion:
            return tr("it takes %1").arg(rangesInWords(entries));
        case LoadReason::CepVersion:
            return tr("its CEP is too old");
        case LoadReason::Unsigned:
            return tr("unsigned, and debug mode is off");
        case LoadReason::Expired:
            return tr("its certificate expired");
        case LoadReason::InvalidSignature:
            return tr("its signature does not verify");
        case LoadReason::Tampered:
            return tr("changed after it was signed");
        case LoadReason::Modified:
            return tr("changed since it was installed");
        case LoadReason::Shadowed:
            return tr("the other installed copy is used");
        case LoadReason::HashInPath:
            return tr("its folder's path holds '#'");
        default:
            // Any other reason falls back to the load model's own message.
            return qs(problem.message);
    }
}

}  // namespace

QString hostTitle(const AdobeApp& host) {
    // With no name the product name for the signature is used; "Adobe Illustrator 2024" with
    // version "28.0" becomes "Illustrator 2024 (28.0)".
    QString name = qs(host.name.empty() ? hostProductName(host.signature) : host.name);
    if (name.startsWith(QLatin1String("Adobe "))) {
        // Six characters is the length of "Adobe ".
        name = name.mid(6);
    }
    return host.version.empty() ? name : QStringLiteral("%1 (%2)").arg(name, qs(host.version));
}

QString rangeInWords(const VersionRange& range) {
    const QString minimum = qs(range.min);
    const QString maximum = qs(range.max);
    if (minimum.isEmpty() && maximum.isEmpty()) {
        // Both bounds empty means nothing limits the version.
        return tr("any version");
    }
    if (maximum.isEmpty()) {
        return range.minIncluded ? tr("%1 or later").arg(minimum) : tr("later than %1").arg(minimum);
    }
    if (minimum.isEmpty()) {
        return range.maxIncluded ? tr("up to %1").arg(maximum) : tr("before %1").arg(maximum);
    }
    if (range.minIncluded && range.maxIncluded) {
        return tr("%1 to %2").arg(minimum, maximum);
    }
    // A bound the range leaves out is named as such.
    return tr("%1 and %2")
        .arg(range.minIncluded ? tr("%1 or later").arg(minimum) : tr("later than %1").arg(minimum),
             range.maxIncluded ? tr("up to %1").arg(maximum) : tr("before %1").arg(maximum));
}

QList<HostLine> hostLines(const std::vector<ManifestHost>& declared, const std::vector<AdobeApp>& installed,
                          const LoadVerdict* loads, HostTense tense) {
    const bool before = tense == HostTense::BeforeInstall;
    QList<HostLine> lines;
    for (const ProductEntries& product : groupByProduct(declared)) {
        const QString written = tr("The manifest names %1").arg(codesAsWritten(product.entries));
        // An unknown code gives one line with no installed-host check, offering the nearest known
        // code when closestHostCode finds one.
        if (!product.known) {
            const std::optional<std::string> near = closestHostCode(product.name.toStdString());
            lines.append(
                {near ? tr("%1 — not a host code CEP knows (%2 is close)").arg(product.name, qs(*near))
                      : tr("%1 — not a host code CEP knows").arg(product.name),
                 written});
            continue;
        }
        bool any = false;
        for (const AdobeApp& host : installed) {
            // A host belongs to this product when its signature matches any of the product's
            // codes, whatever the version.
            const bool named =
                std::any_of(product.entries.begin(), product.entries.end(),
                            [&](const ManifestHost& entry) { return sameHost(entry.code, host.signature); });
            if (!named) {
                continue;
            }
            any = true;
            // Used only when no load verdict exists for this host; a version outside every range
            // then reads "does not fit".
            const bool fits = std::any_of(product.entries.begin(), product.entries.end(),
                                          [&](const ManifestHost& entry) { return hostFits(entry, host); });
            QString state;
            QString tip = written;
            // With a verdict the load model decides the wording, and the version fit is not
            // consulted.
            if (const HostLoad* load = loadOf(loads, host)) {
                if (load->loads) {
                    state = before ? tr("will load") : tr("loads");
                } else if (!load->reasons.empty() || loads->stopsEverywhere() != nullptr) {
                    // What stops it everywhere is the reason that matters first, as the Loads row says.
                    const LoadProblem* everywhere = loads->stopsEverywhere();
                    // A problem that stops every host outranks this host's own reasons; otherwise
                    // the first of its reasons is shown.
                    const LoadProblem& why = everywhere != nullptr ? *everywhere : load->reasons.front();
                    state = (before ? tr("will not load: %1") : tr("does not load: %1"))
                                .arg(shortReason(why, product.entries));
                    // The tooltip puts the full message and its fix before the manifest's codes.
                    tip = qs(why.message) + QLatin1Char(' ') + qs(why.fix) + QStringLiteral("\n") + written;
                } else {
                    // A host that does not load but has no reason and no problem stopping it
                    // everywhere gets the short wording alone.
                    state = before ? tr("will not load") : tr("does not load");
                }
            } else {
                state =
                    fits ? tr("fits") : tr("does not fit: it takes %1").arg(rangesInWords(product.entries));
            }
            lines.append({QStringLiteral("%1 — %2").arg(hostTitle(host), state), tip});
        }
        // No installed host matched any of the product's codes.
        if (!any) {
            const QString versions = rangesInWords(product.entries);
            // The text equals "any version" only when the product's entries come down to one
            // unbounded range, which reads better in brackets.
            lines.append({versions == tr("any version")
                              ? tr("%1 (any version) — not installed").arg(product.name)
                              : tr("%1 %2 — not installed").arg(product.name, versions),
                          written});
        }
    }
    return lines;
}

QString joinedText(const QList<HostLine>& lines) {
    QStringList texts;
    for (const HostLine& line : lines) {
        texts.append(line.text);
    }
    return texts.join(QLatin1Char('\n'));
}

QString joinedToolTip(const QList<HostLine>& lines) {
    QStringList tips;
    for (const HostLine& line : lines) {
        tips.append(line.toolTip);
    }
    // Lines of one product share the same manifest tooltip, so repeats are dropped, keeping the
    // first of each in order.
    tips.removeDuplicates();
    return tips.join(QLatin1Char('\n'));
}

}  // namespace plugwell
