#pragma once
// Commands of the printer firmware that start and end a firmware update. The firmware acts on the three
// guard commands only with their exact S value, so no stray line can erase a board. Shared by the host, the
// flashing worker and the simulated printer.

namespace fwguard {

// Erases the main board's program; the printer comes back as its boot loader.
constexpr char MainErase[] = "M9651 S37";
// Prepares the display board for flashing; DisplayBootLoader then hands the line to its boot loader.
constexpr char DisplayErase[] = "M9652 S58";
constexpr char DisplayBootLoader[] = "M1106";
// Ends the display board's boot-loader session and gives the line back to the printer's firmware.
constexpr char LeaveBootLoader[] = "EXITSAMBA";
// Restarts the printer with its new firmware.
constexpr char Restart[] = "M9653 S64";

} // namespace fwguard
