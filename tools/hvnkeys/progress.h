// A spinner on standard error while a long call runs, shown only when standard error is a
// terminal so that scripts and logs see nothing of it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace hvntool {

class Spinner {
public:
    explicit Spinner(std::string label);
    ~Spinner();  // stops and clears the line
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

private:
    void Run();
    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace hvntool
