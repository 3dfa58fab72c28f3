#pragma once

// VirtualBox replaces VirtualBox.xml by renaming a new file onto it, so the
// file can be missing for a moment. A failed read is tried once more after a
// short delay; only a second failure is final.
class SettingsFileRetry
{
public:
    static constexpr int DelayMs = 500;
    enum class Step {
        RetryLater, // schedule one read after DelayMs
        Wait, // a retry is already scheduled
        Fatal, // the retry failed too
    };

    Step onFailure()
    {
        switch (m_phase) {
        case Phase::Idle:
            m_phase = Phase::Scheduled;
            return Step::RetryLater;
        case Phase::Scheduled:
            return Step::Wait;
        case Phase::Retrying:
            break;
        }
        m_phase = Phase::Idle;
        return Step::Fatal;
    }
    // The delay has passed: the next failure is final.
    void onRetryDue() { m_phase = Phase::Retrying; }
    void onSuccess() { m_phase = Phase::Idle; }

private:
    enum class Phase { Idle, Scheduled, Retrying };
    Phase m_phase = Phase::Idle;
};
