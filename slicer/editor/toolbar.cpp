/*
 * Turns a fixed table into docked button bars. The constructor walks the rows once, opens a group
 * at each row that has an edge and adds one button per row to the group open at that moment. Each
 * button gets two closures over the callbacks passed in, one to run its command and one to ask
 * whether it is enabled, so what a command does is decided elsewhere. The groups are kept in a
 * list that the destructor walks to unregister and free them.
 */
#include "slicer/editor/toolbar.h"

#include "slicer/editor/keyfilter.h"
#include "slicer/view/btnsys.h"

#include <cstdint>

namespace {

// One button; a row with an edge starts a new bar on its page, a row without one joins the bar above.
struct Row
{
    // Page, position and radio are read only from a row with an edge. On a joining row they have
    // no effect: "Move" says radio false, yet sits in the radio bar that "Select" started.
    int page;
    char edge; // 'l', 't', 'r'; 0: the bar of the row before
    float position;
    bool radio;
    const char *caption;
    int icon;
    uint32_t colour;
    EnabledTest enabled;
    Command command;
};

using E = EnabledTest;
using C = Command;

// The order is the layout. The first row must have an edge, since there is no earlier bar to join,
// and a row without one changes bars when it is moved past a row with one.
const Row rows[] = {
    {0, 'l', 0.0f, false, "New Proj", 20, 0x3C5D9F, E::NewProjectAllowed, C::NewProject},
    {0, 0, 0, false, "Open", 19, 0x61BB00, E::Always, C::Open},
    {0, 0, 0, false, "Save", 18, 0xBC2300, E::ProjectCanBeSaved, C::Save},
    {0, 0, 0, false, "SaveAs", 21, 0xBFAE00, E::Always, C::SaveAs},
    {0, 0, 0, false, "Export", 52, 0xCE6F00, E::HasObjects, C::Export},
    {0, 't', -5.0f, false, "Undo", 16, 0xA82020, E::CanUndo, C::Undo},
    {0, 0, 0, false, "Redo", 17, 0xBD9F00, E::CanRedo, C::Redo},
    {0, 't', -2.5f, false, "Add", 5, 0x50A520, E::Always, C::Add},
    {0, 0, 0, false, "Remove", 6, 0x00BD6F, E::HasSelection, C::Remove},
    {0, 't', 1.5f, true, "Select", 1, 0x0046BA, E::Always, C::SelectMode},
    {0, 0, 0, false, "Move", 2, 0x006FBC, E::Always, C::MoveMode},
    {0, 0, 0, false, "Rotate", 3, 0x008ABD, E::Always, C::RotateMode},
    {0, 0, 0, false, "Scale", 4, 0x008EBD, E::Always, C::ScaleMode},
    {0, 0, 0, false, "Drop plane", 53, 0x0090B0, E::Always, C::DropPlaneMode},
    {0, 't', 5.0f, true, "Auto drop", 22, 0x8200BE, E::Always, C::ToggleAutoDrop},
    {0, 'r', 0.0f, false, "Support", 34, 0xA700BF, E::Always, C::SupportMode},
    {0, 0, 0, false, "Slice...", 39, 0xBE0093, E::Always, C::ShowSlicer},
    {0, 'r', 3.5f, false, "Options", 54, 0xAE843F, E::Always, C::Options},
    {1, 't', -5.0f, false, "Undo", 16, 0xA82020, E::CanUndo, C::Undo},
    {1, 0, 0, false, "Redo", 17, 0xBD9F00, E::CanRedo, C::Redo},
    {1, 'l', 0.0f, false, "Objects", 38, 0x006FBC, E::Always, C::ObjectsMode},
    {1, 'r', 0.0f, false, "GCode", 35, 0xBE0093, E::Always, C::GCodeMode},
    {1, 0, 0, false, "Slice...", 39, 0xBE0093, E::Always, C::ShowSlicer},
    {1, 'r', 3.5f, false, "Options", 54, 0xAE843F, E::Always, C::Options},
    {2, 'l', 0.0f, false, "Support", 37, 0xA700BF, E::Always, C::SupportMode},
    {2, 0, 0, false, "Objects", 38, 0x006FBC, E::Always, C::ObjectsMode},
    {2, 't', -0.54f, true, "GCode", 55, 0x8200BE, E::Always, C::ToggleViewGCode},
    {2, 't', 0.54f, true, "Stats", 64, 0x8200BE, E::Always, C::ToggleViewStats},
    {2, 'r', 0.0f, false, "Slice...", 23, 0xBE0093, E::Always, C::ShowSlicer},
    {2, 0, 0, false, "Clear", 50, 0x3C5D9F, E::HasGCode, C::ClearGCode},
    {2, 0, 0, false, "Load", 49, 0x61BB00, E::Always, C::LoadGCode},
    {2, 0, 0, false, "Save", 48, 0xBC2300, E::HasGCode, C::SaveGCode},
    {2, 0, 0, false, "Print", 51, 0xBFAE00, E::Always, C::Print},
    {2, 'r', 3.5f, false, "Options", 54, 0xAE843F, E::Always, C::Options},
};

// With text "Undo" and key "Ctrl+Z" this gives "Undo (Ctrl+Z)"; an empty key leaves out the
// brackets too.
QString toolTipOf(Command command)
{
    const QString text = commandInfo(command).text;
    const QString key = keyOf(command);
    return key.isEmpty() ? text : text + " (" + key + ")";
}

} // namespace

Toolbar::Toolbar(std::function<void(Command)> run, std::function<bool(EnabledTest)> enabled)
{
    BtnGrp *group = nullptr;
    for (const Row &r : rows) {
        if (r.edge) {
            group = new BtnGrp(r.page, r.edge, r.position, r.radio);
            groups << group;
        }
        // The closures hold their own copies of the callbacks and of the row's value, because the
        // constructor's parameters are gone by the time of a click.
        auto *b = new Btn(
            group, r.caption, r.icon, r.colour, [run, c = r.command] { run(c); },
            [enabled, t = r.enabled] { return enabled(t); });
        b->toolTip = toolTipOf(r.command);
        // Each of these three commands has one row; with a second, the pointer would end at the
        // later button.
        if (r.command == C::ToggleAutoDrop)
            btnAutoDrop = b;
        else if (r.command == C::ToggleViewGCode)
            btnViewGCode = b;
        else if (r.command == C::ToggleViewStats)
            btnViewStats = b;
    }
}

Toolbar::~Toolbar()
{
    for (BtnGrp *g : groups) {
        // Unregistered before anything is freed, so btnSys never holds a dead group. The buttons
        // go before the group, whose list is the way to reach them.
        btnSys.removeOne(g);
        qDeleteAll(*g);
        delete g;
    }
}
