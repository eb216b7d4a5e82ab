#include "platform/PropertyListReplacement.h"

#include <system_error>
#include <utility>

#include "platform/Failure.h"

namespace plugwell {
namespace fs = std::filesystem;

PropertyListReplacement::PropertyListReplacement(Directory folder, std::string name, std::string temporary,
                                                 bool replacesFile, fs::path shown)
    : m_folder(std::move(folder)),
      m_name(std::move(name)),
      m_temporary(std::move(temporary)),
      m_previous(m_temporary + ".previous"),
      m_shown(std::move(shown)),
      m_replacesFile(replacesFile) {}

PropertyListReplacement::PropertyListReplacement(PropertyListReplacement&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)),
      m_temporary(std::move(other.m_temporary)),
      m_previous(std::move(other.m_previous)),
      m_shown(std::move(other.m_shown)),
      m_replacesFile(other.m_replacesFile),
      m_swapped(other.m_swapped),
      m_done(other.m_done) {
    other.m_done = true;
}

PropertyListReplacement::~PropertyListReplacement() {
    if (m_done || !m_folder.isOpen()) {
        return;
    }
    std::error_code ignored;
    if (m_swapped) {
        putBack();
    } else {
        m_folder.removeFile(m_temporary, ignored);
    }
}

void PropertyListReplacement::swapIn() {
    std::error_code error;
    if (m_replacesFile && !m_folder.rename(m_name, m_previous, error)) {
        throw Failure(causeOfErrno(error.value()),
                      "cannot replace the preferences file '" + m_shown.string() + "' (" + error.message() +
                          "); check that you may change it and its folder",
                      error.message());
    }
    if (!m_folder.rename(m_temporary, m_name, error)) {
        std::error_code ignored;
        if (m_replacesFile) {
            m_folder.rename(m_previous, m_name, ignored);
        }
        throw Failure(causeOfErrno(error.value()),
                      "cannot replace the preferences file '" + m_shown.string() + "' (" + error.message() +
                          "); check that you may change it and its folder",
                      error.message());
    }
    m_swapped = true;
}

void PropertyListReplacement::commit() {
    std::error_code ignored;
    if (m_replacesFile) {
        m_folder.removeFile(m_previous, ignored);
    }
    m_done = true;
}

void PropertyListReplacement::putBack() noexcept {
    std::error_code ignored;
    if (m_replacesFile) {
        m_folder.rename(m_previous, m_name, ignored);
    } else {
        m_folder.removeFile(m_name, ignored);
    }
}

}  // namespace plugwell
