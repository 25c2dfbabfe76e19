// The simulator build's lifecycle soak at length: vormicsim_lifecycle_soak [seed] [steps] runs
// one seed for that many steps (default 1 and 20000) and tells the first check that failed.
#include "lifecycle_soak_sim.h"

int main(int argc, char** argv) {
    return SoakLongo<SoakCicloDeVidaSim>(argc, argv);
}
