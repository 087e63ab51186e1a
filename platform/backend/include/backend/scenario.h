#pragma once
// Scenario files: one step a line, played by `quorbel --headless --script FILE`.
//
//   # a comment (a line whose first non-blank character is "#"); blank lines are skipped
//   wait SECONDS                 run the program for that long (real clock)
//   wait-log SECONDS TEXT        run the program until some log line contains TEXT; fails
//                                when none does within SECONDS
//   tap TARGET                   a tap at the centre of TARGET
//   swipe left|right|up|down TARGET
//                                a quick swipe (150 points in 0.15 s, less at the screen's
//                                edge) from TARGET's centre in that direction
//   drag X1 Y1 X2 Y2 [hold]      press at (X1,Y1), move to (X2,Y2), release (screen points);
//                                with "hold" the finger rests before it lifts, so a scroll
//                                view stops where the finger left it (no glide)
//   drag DX DY TARGET            press at TARGET's centre, move by (DX,DY), release
//   wheel NOTCHES TARGET         turns the mouse wheel over TARGET's centre by NOTCHES notches
//                                (positive: towards the user, the content moves up; fractions
//                                as a touchpad sends them); fails when no scroll view there
//                                takes it
//   type TEXT                    types TEXT into the focused text field (fails when nothing
//                                has the keyboard focus)
//   paste TEXT                   sets the pasteboard's string to TEXT
//   open URL                     hands a URL or file to the running app (files: the open-URL
//                                callback with a source application; other URLs: the older one)
//   snapshot FILE.png            writes a PNG of the screen
//   dump FILE.json               writes the view tree as JSON
//   expect TEXT                  some view on the screen shows a text that contains TEXT, not
//                                wholly covered by an opaque view in front of it (checked at
//                                once: put a wait before it to give the program time)
//   expect-log TEXT              some log line so far contains TEXT
//   wait-tappable TARGET         runs the program until a tap at TARGET's centre would reach it:
//                                no window in front (an overlay that blocks touches) takes the
//                                touch (at most 60 s; fails when it never does)
//   wait-file FILE               runs the program until FILE exists (at most 60 s; fails when it
//                                does not appear): a test driving the program from outside hands
//                                it a cue, for example once it has changed the daemon's state
//   wait-for TARGET              runs the program until some visible view matches TARGET (a
//                                text target also matches a text that contains it); fails
//                                after 60 s (the headless configuration's waitStepLimit)
//   wait-gone TARGET             runs the program until no view that matches TARGET is left on
//                                a shown window (hidden views do not count, fading ones do: e.g.
//                                class:OVProgressHUD once the overlay has faded out and no longer
//                                takes the touches); fails after 60 s
//   wait-still TARGET            runs the program until some visible view matches TARGET and
//                                neither it, nor a view in it, nor one it lies in moves or
//                                fades: no animation that ends runs on them (one repeating for
//                                ever, as a spinner's or a shake's, does not count), and no
//                                scroll view among them is dragged, glides, bounces or scrolls
//                                by itself (a snapshot or dump after a slide, a fade or a
//                                scroll); fails after 60 s
//   wait-for-log TEXT            wait-log with the headless configuration's limit (60 s)
//   record SECONDS PREFIX        from here on, every SECONDS of clock time - also while the
//                                program waits for a request - writes the screen as
//                                PREFIX-N.png and the view tree as PREFIX-N.json (N = 1, 2, ...)
//                                and logs "record PREFIX-N at +T" (T: seconds since this step);
//                                "record 0 -" stops
//
// TARGET is "text:TEXT" (a visible view whose text is TEXT), "image:NAME" (shows the image
// NAME), "id:IDENT" (accessibility identifier), "class:NAME" (class name) or "X,Y" (a point
// on the screen). Views are searched front to back; only visible views count. Texts run to the
// end of the line, blanks inside included; leading and trailing blanks of a line are ignored.
//
// A tap, swipe, drag or wheel on a view target fails (naming the view hit instead) when the touch, at
// the centre of the target's visible part, would not reach the target: when another view lies
// over it there and takes the touch (see backend::touchMisses).
#include <optional>
#include <string>
#include <vector>

namespace backend {

struct Target {
  enum class Kind { Text, Image, Id, Class, Point };
  Kind kind = Kind::Point;
  std::string value;  // text, image name, identifier or class name
  double x = 0, y = 0;

  std::string describe() const;  // as written in a scenario
};

// Parses a target; nothing when it is malformed (error says why).
std::optional<Target> parseTarget(const std::string& text, std::string* error = nullptr);

enum class SwipeDirection { Left, Right, Up, Down };

struct Step {
  enum class Kind { Wait, WaitLog, Tap, Swipe, Drag, Wheel, Type, Paste, Open, Snapshot, Dump, Expect, ExpectLog, WaitFile,
                    WaitTappable, WaitFor, WaitGone, WaitStill, Record };
  Kind kind = Kind::Wait;
  int line = 0;          // 1-based line number in the file
  std::string source;    // the line as written (trimmed)
  double seconds = 0;    // wait, wait-log (below 0: the configured limit), record
  Target target;         // tap, swipe, wheel, wait-tappable, wait-for, wait-gone, wait-still
  SwipeDirection direction = SwipeDirection::Left;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // drag (from a target: x1, y1 are the distance)
  bool hasTarget = false;                 // drag from a target
  bool hold = false;                      // drag: rest before lifting
  double notches = 0;                     // wheel
  std::string text;      // type, paste, open, snapshot, dump, expect, expect-log, wait-file, wait-log, wait-for-log,
                         // record (prefix)
};

struct ScenarioParse {
  std::vector<Step> steps;
  bool ok = true;
  std::string error;  // "line N: `TEXT`: why" for the first bad line
};

ScenarioParse parseScenario(const std::string& text);

// "line N: `TEXT`" for messages about a step.
std::string stepName(const Step& s);

}  // namespace backend
