// The ending of a program as its requests come: which cause holds, and when the session's bound has passed.
#include "common/ending.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_ending {

struct Request
{
    EndCause cause;
    qint64 atMs;
    bool changes;
};

// The window's ending has no bound; the session's runs from the first request that brought it, also after the
// window's, and a display lost during the session's ending keeps the session's count.
TEST(Ending, TheCauseThatAsksMostHoldsWithTheSessionsBoundFromItsAsking)
{
    const qint64 bound = 1000;
    const struct
    {
        const char *what;
        std::vector<Request> requests;
        EndCause cause;
        qint64 overdueFromMs; // -1: never
    } cases[] = {
        {"window", {{EndCause::Window, 0, true}, {EndCause::Window, 500, false}}, EndCause::Window, -1},
        {"session", {{EndCause::Session, 100, true}, {EndCause::Session, 900, false}}, EndCause::Session, 1100},
        {"window, then session",
         {{EndCause::Window, 0, true}, {EndCause::Session, 5000, true}},
         EndCause::Session,
         6000},
        {"window, then display lost",
         {{EndCause::Window, 0, true}, {EndCause::DisplayLost, 5000, true}},
         EndCause::DisplayLost,
         6000},
        {"session, then display lost",
         {{EndCause::Session, 0, true}, {EndCause::DisplayLost, 700, true}},
         EndCause::DisplayLost,
         1000},
        {"session, then window",
         {{EndCause::Session, 0, true}, {EndCause::Window, 300, false}},
         EndCause::Session,
         1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ending ending;
        EXPECT_FALSE(ending.isAsked());
        EXPECT_FALSE(ending.isOverdue(1000000, bound));
        for (const Request &r : c.requests)
            EXPECT_EQ(ending.ask(r.cause, r.atMs), r.changes);
        EXPECT_EQ(ending.cause(), c.cause);
        EXPECT_EQ(ending.isBounded(), c.overdueFromMs >= 0);
        EXPECT_FALSE(ending.isOverdue(c.requests.back().atMs, bound));
        if (c.overdueFromMs < 0) {
            EXPECT_FALSE(ending.isOverdue(1000000, bound));
            continue;
        }
        EXPECT_FALSE(ending.isOverdue(c.overdueFromMs - 1, bound));
        EXPECT_TRUE(ending.isOverdue(c.overdueFromMs, bound));
    }
    EXPECT_LT(sessionEndMs, 90000) << "the session ends the program 90 s after asking";
}

// A program that answers the session manager's request at logout: the question only where the request allows
// one, and a refusal cancels the logout; where no question is allowed nothing cancels it.
struct LogoutHost final : EndingHost
{
    void endForSession() override {}
    bool endAtLogout(bool mayAsk) override
    {
        calls.push_back(mayAsk);
        return answer;
    }
    void endWithoutDisplay() override {}
    bool answer = true;
    std::vector<bool> calls;
};

struct ScriptedRequest final : LogoutRequest
{
    bool allowsInteraction() override
    {
        ++asked;
        return interaction;
    }
    void cancel() override { cancelled = true; }
    bool interaction = false;
    int asked = 0;
    bool cancelled = false;
};

TEST(ProgramEnding, ALogoutAsksOnlyWhereTheSessionAllowsAndARefusalCancelsIt)
{
    const struct
    {
        bool interaction, answer, cancelled;
    } cases[] = {{true, true, false}, {true, false, true}, {false, true, false}, {false, false, false}};
    ProgramEnding ending;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.interaction) + " " + std::to_string(c.answer));
        LogoutHost host;
        host.answer = c.answer;
        ending.setHost(&host);
        ScriptedRequest request;
        request.interaction = c.interaction;
        ending.logoutRequested(request);
        EXPECT_EQ(request.asked, 1) << "the manager is asked for the user's attention once";
        EXPECT_EQ(host.calls, std::vector<bool>{c.interaction});
        EXPECT_EQ(request.cancelled, c.cancelled);
        ending.setHost(nullptr);
    }
}

} // namespace test_ending
