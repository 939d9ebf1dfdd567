// The Windows half of writing a key file that is the same whatever the file calls: flushing,
// syncing and moving the temporary file into place. Linux's writer is component/linux/
// key_file_writer.cpp, over the rule that the tool shares.
#if defined(_WIN32)
#include "component/key_file_writer.h"

#include "component/key_file_system.h"

CKeyFileWriter::~CKeyFileWriter() { Discard(); }

void CKeyFileWriter::Discard() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) hvn::keyfile::RemoveFile(m_temporary);
    m_temporary.clear();
}

bool CKeyFileWriter::Commit() {
    if (!m_file) return false;
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // Devices and pipes cannot be synced; a file that is to replace another must be.
    if (ok && !m_temporary.empty()) ok = hvn::keyfile::SyncToDisk(m_file);
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok || m_temporary.empty()) {
        Discard();
        return ok;
    }
    if (!hvn::keyfile::MoveIntoPlace(m_temporary, m_target, m_privateKey)) {
        m_placingFailed = true;
        Discard();
        return false;
    }
    m_temporary.clear();
    hvn::keyfile::SyncDirectoryOf(m_target);
    return true;
}
#endif
