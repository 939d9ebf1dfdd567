#include "tools/hvnkeys/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace hvntool {

Spinner::Spinner(std::string label) : m_label(std::move(label)) {
    if (isatty(STDERR_FILENO) == 1) m_thread = std::thread([this] { Run(); });
}

Spinner::~Spinner() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Spinner::Run() {
    static const char frames[] = "|/-\\";
    auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (unsigned i = 0; !m_stop; ++i) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        std::fprintf(stderr, "\r%s %c %llds", m_label.c_str(), frames[i % 4], static_cast<long long>(seconds.count()));
        std::fflush(stderr);
        m_wake.wait_for(lock, std::chrono::milliseconds(120), [this] { return m_stop; });
    }
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace hvntool
