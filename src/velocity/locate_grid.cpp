// Placing the points of a generated grid in the unstructured mesh. The grid
// is swept in a fixed order and each point's walk starts from an element
// found for a point just before it, so that a walk is short; the scan of all
// elements is kept for the first seed and, when asked for, as a fallback.
#include <cstdint>
#include <cstdio>

#include "control/control.h"
#include "velocity/velocity.h"

namespace {

// What sets the three members apart; the procedure itself is shared.
struct MemberRules {
  bool xOuter;                   // sweep i, j, k (x outermost) instead of k, j, i
  const char* firstSeedMessage;  // printed when the first seed comes from the sweep
  bool progress;                 // percentage figures, and every message flushed
  bool restart;                  // each line and slice starts from its predecessor's first
  bool missClearsElement;        // a miss gets Element_Index = -1
  bool missSetsLeftTime;         // a miss gets LeftDomainTime = -1
};

// The FTLE grid completes the marking of a miss itself (its FTLE values and
// neighbours), from the LeftDomain set here.
constexpr MemberRules kFTLE = {true, "  Using first located element seed.\n", true, true, false,
                               true};
constexpr MemberRules kTracer = {false, "  Using first found element seed.\n", false, false, true,
                                 true};
constexpr MemberRules kVelOut = {false, "  Using first found element seed.\n", false, true, true,
                                 false};

const MemberRules& RulesOf(GridMember member) {
  switch (member) {
    case GridMember::FTLE:
      return kFTLE;
    case GridMember::Tracer:
      return kTracer;
    case GridMember::VelOut:
      break;
  }
  return kVelOut;
}

void Say(const MemberRules& rules, const char* text) {
  std::fputs(text, stdout);
  if (rules.progress) std::fflush(stdout);
}

}  // namespace

GridLocation LocateGridPoints(GridMember member, const CartMesh& grid,
                              const std::function<LagrangianPoint&(int i, int j, int k)>& point) {
  const MemberRules& rules = RulesOf(member);
  GridLocation count = {0, 0};
  int seed = -1, firstSeed = -1;

  // The centre of the grid is the likeliest point to lie in the mesh; it only
  // gives the walks a place to start and is not one of the grid's points.
  LagrangianPoint centre = {};
  centre.X[0] = static_cast<double>(grid.XRes / 2) * grid.XDelta + grid.XMin;
  centre.X[1] = static_cast<double>(grid.YRes / 2) * grid.YDelta + grid.YMin;
  centre.X[2] = static_cast<double>(grid.ZRes / 2) * grid.ZDelta + grid.ZMin;
  const int centreElement = Get_Element_Global_Search(centre);
  if (centreElement >= 0) {
    Say(rules, "  Using center element seed.\n");
    seed = firstSeed = centreElement;
  }

  const int64_t total = static_cast<int64_t>(grid.XRes) * grid.YRes * grid.ZRes;
  int64_t counted = 0;
  int threshold = 0;

  const int outerRes = rules.xOuter ? grid.XRes : grid.ZRes;
  const int innerRes = rules.xOuter ? grid.ZRes : grid.XRes;
  for (int outer = 0; outer < outerRes; ++outer) {
    int sliceFirst = -1;
    for (int middle = 0; middle < grid.YRes; ++middle) {
      int lineFirst = -1;
      for (int inner = 0; inner < innerRes; ++inner) {
        LagrangianPoint& pt =
            rules.xOuter ? point(outer, middle, inner) : point(inner, middle, outer);
        if (pt.LeftDomain) continue;  // the member's bounds test put it outside

        int found;
        if (firstSeed < 0) {
          found = Get_Element_Global_Search(pt);
          if (found >= 0) {
            Say(rules, rules.firstSeedMessage);
            seed = firstSeed = found;
          }
        } else {
          if (rules.progress) {
            ++counted;
            if (100 * counted / total > threshold) {
              std::printf("  %d%%", threshold);
              std::fflush(stdout);
              threshold += 10;
            }
          }
          found = Get_Element_Local_Search(pt, seed);
          if (found < 0) found = Get_Element_Local_Search(pt, firstSeed);
          if (found < 0 && LocalSearchChecking == 1) {
            found = Get_Element_Global_Search(pt);
            if (found >= 0) ++count.caught;
          }
        }

        if (found < 0) {
          pt.LeftDomain = 1;
          if (rules.missSetsLeftTime) pt.LeftDomainTime = -1;
          if (rules.missClearsElement) pt.Element_Index = -1;
          continue;
        }
        pt.Element_Index = found;
        ++count.located;
        seed = found;
        if (lineFirst < 0) lineFirst = found;
        if (sliceFirst < 0) sliceFirst = found;
      }
      if (rules.restart && lineFirst >= 0) seed = lineFirst;
    }
    if (rules.restart && sliceFirst >= 0) seed = sliceFirst;
  }
  return count;
}

void PrintLocatedCount(int located, int total, int caught) {
  if (LocalSearchChecking == 1) {
    std::printf("  %d of %d located in domain (%d caught by local search checking)\n", located,
                total, caught);
  } else {
    std::printf("  %d of %d located in domain\n", located, total);
  }
  std::fflush(stdout);
}
