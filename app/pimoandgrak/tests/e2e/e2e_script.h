// The end-to-end driver's script: one step per line, blank lines and lines
// starting with '#' ignored.
//
//   wait flow <State>      the app flow is in the state ("MainMenu", "Game", ...)
//   wait state <n>         the game state of the world the flow loaded last
//   wait rest              that state is 1 and Pimo and Grak stand idle where sent
//   wait frames <n>        n frames pass (n >= 0)
//   wait log "<text>"      a log line holding the text that no earlier match took
//   wait file "<path>"     the file is there (made by whatever runs beside the game)
//   tap <x> <y>            a finger at window pixels
//   tap tile <x> <y>       a finger at the centre of the board tile
//   tap entity <name>      a finger at the centre of the named entity
//   tap level <n>          a finger at the centre of the level map's button of
//                          level n (1 to 80)
//   key <code>             a key pressed and released (engine key numbering)
//   expect log "<text>"    as wait log, but the line must be there already
//   expect text <name> "<text>"
//                          the entity's text (a button's: its label's) reads so
//   expect saved <version> <level> <highest>
//                          the progress record in the cloud store holds these
//   expect pixel <x> <y> <r> <g> <b>
//   expect pixel entity <name> <r> <g> <b>
//                          the last frame drawn has that colour (each channel
//                          within 8) at the window pixel or the entity's centre
//   expect glyphs <name>   the entity's text (a button's: its label's) is drawn
//                          as its glyphs: each glyph's drawn pixels follow the
//                          font's coverage (correlation 0.9 or more) and
//                          different letters give different masks
//   expect overlay         the last frame drew the debug UI's info overlay
//   expect level <n> open|locked
//                          the level map's button of level n shows open (its
//                          open picture, taking clicks) or locked
//   release lock           lets go of the lock file the driver held from
//                          before the game started (--hold-lock)
//   hold signalled <ms>    holds the game's frame until a signal asks the run
//                          to end, then ms more (a frame a loaded machine
//                          holds up): the run's end begins that late
//   quit                   ends the run
//
// Texts are quoted; \" and \\ stand for a quote and a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

enum class StepKind {
    waitFlow,
    waitState,
    waitRest,
    waitFrames,
    waitLog,
    waitFile,
    tap,
    tapTile,
    tapEntity,
    tapLevel,
    key,
    expectLog,
    expectText,
    expectSaved,
    expectPixel,
    expectGlyphs,
    expectOverlay,
    expectLevel,
    releaseLock,
    holdLock,
    holdSignalled,
    quit,
};

struct Step {
    StepKind kind = StepKind::quit;
    int line = 0;       // in the script text, from 1
    int64_t number = 0; // flow state, game state, frame count, key code or level
    float x = 0.0f;     // tap point in pixels, or the tile
    float y = 0.0f;
    std::string text;     // log text or entity name
    std::string expected; // the entity's text
    int64_t values[3] = {}; // saved version, level, highest; pixel red, green, blue; or level open (1)
};

// The steps of the script text. False with `error` set to "line <n>: <why>"
// at the first line that is not a step.
bool parseScript(const std::string& text, std::vector<Step>* steps, std::string* error);

// The flow state called `name` as the app flow names it; -1 for none.
int flowStateByName(const std::string& name);

} // namespace e2e
