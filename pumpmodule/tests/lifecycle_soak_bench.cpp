// The lifecycle soak at length: vormic_lifecycle_soak [seed] [steps] runs one seed for that many
// steps (default 1 and 20000) and tells the first check that failed.
#include "lifecycle_soak.h"

int main(int argc, char** argv) {
    return SoakLongo<SoakCicloDeVida>(argc, argv);
}
