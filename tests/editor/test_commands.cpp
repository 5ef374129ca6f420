// The window's command list as the toolbar and the key table use it: every command in its place, every button
// shown only where its command may run, and every command reachable from a button or a key.
#include "slicer/editor/commands.h"
#include "slicer/editor/keyfilter.h"
#include "slicer/editor/toolbar.h"
#include "slicer/view/btnsys.h"

#include <gtest/gtest.h>

#include <set>

namespace test_commands {

TEST(CommandList, ButtonsAndKeysNameCommandsThatMayRunThere)
{
    // Each entry stands at its command's place, so a guard is never read from a neighbour.
    for (const CommandInfo &info : commandList())
        EXPECT_EQ(&commandInfo(info.command), &info) << info.text;

    std::set<Command> reached;
    Command clicked{};
    {
        const Toolbar toolbar([&clicked](Command c) { clicked = c; }, [](EnabledTest) { return true; });
        ASSERT_FALSE(btnSys.isEmpty());
        for (BtnGrp *g : btnSys)
            for (Btn *b : *g) {
                b->click();
                // Shown on a page where the keys of its command do nothing, the button and the keys would
                // disagree on when the command may run.
                EXPECT_TRUE(runsOnPage(clicked, g->page))
                    << b->caption.toStdString() << " on page " << g->page << ": " << commandInfo(clicked).text;
                reached.insert(clicked);
            }
    }
    EXPECT_TRUE(btnSys.isEmpty());
    for (const KeyRow &row : keyRows())
        reached.insert(row.command);
    for (const CommandInfo &info : commandList())
        EXPECT_TRUE(reached.count(info.command)) << info.text << " has neither a button nor a key";
}

} // namespace test_commands
