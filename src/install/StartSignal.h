#pragma once

#include <chrono>
#include <future>
#include <mutex>

namespace plugwell {

// A signal given once by one thread, that another waits for with a limit.
class StartSignal {
public:
    void give() {
        std::call_once(m_once, [this] { m_promise.set_value(); });
    }
    // True when the signal came within `limit`.
    bool waitFor(std::chrono::milliseconds limit) const {
        return m_given.wait_for(limit) == std::future_status::ready;
    }

private:
    std::once_flag m_once;
    std::promise<void> m_promise;
    std::shared_future<void> m_given = m_promise.get_future().share();
};

}  // namespace plugwell
