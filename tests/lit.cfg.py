import os
import lit.formats

config.name = "velk"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test"]
config.excludes = ["Inputs"]
config.test_source_root = os.path.join(config.velk_source_dir, "tests")
config.test_exec_root = os.path.join(config.velk_build_dir, "tests")

# The built programs come first on PATH, then FileCheck and its kin, then the system.
path = [config.velk_bin_dir, config.llvm_tools_dir, "/usr/bin", "/bin"]
config.environment["PATH"] = os.pathsep.join(path)
config.environment["LC_ALL"] = "C"
for var in ("VELK_COLORS", "VELK_URLS", "TERM_URLS", "COLORTERM", "VELK_EXEC_PREFIX",
            "COMPILER_PATH", "LIBRARY_PATH", "VELK_DIAGNOSTICS_LOG"):
    config.environment.pop(var, None)
# Scratch files of the tests and of the programs they run go under the caller's
# TMPDIR: the suite is run with a fresh one and fails when anything is left in it
# (the test command sets LIT_PRESERVES_TMP, so that lit does not put a directory of
# its own in between and remove it, with whatever was leaked, at the end).
if os.environ.get("TMPDIR"):
    config.environment["TMPDIR"] = os.environ["TMPDIR"]
config.environment["TERM"] = "dumb"
if config.sanitized:
    config.available_features.add("sanitized")
    # Leak checking is for the unit tests; the drivers keep their tables until exit on purpose.
    config.environment["ASAN_OPTIONS"] = "detect_leaks=0"
# %bound_memory COMMAND runs COMMAND with its memory bounded (to 1 GB of address
# space; under the sanitizer, whose shadow memory needs far more address space,
# to allocations of at most 512 MB), so that a runaway fails the test instead of
# filling the machine.
if config.sanitized:
    config.substitutions.append(
        ("%bound_memory", "env ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=512"))
else:
    config.substitutions.append(("%bound_memory", "prlimit --as=1000000000"))

config.substitutions.append(("%python", config.python))
config.substitutions.append(("%velk_src", config.velk_source_dir))
config.substitutions.append(("%velk_bin", config.velk_bin_dir))
import shutil
import sys
sys.path.insert(0, os.path.join(config.velk_source_dir, "tests"))
from lit_features import provide_feature

# %stage: an installation of the programs and the stand-in AArch64 tool chain, staged in
# the build tree; tests that run what it builds need the cross tools and the emulator. It
# can be named on the lit command line (--param velk_stage_dir=DIR), which the check of the
# required tools uses to name an empty one.
config.velk_stage_dir = lit_config.params.get("velk_stage_dir", config.velk_stage_dir)
staged_as = os.path.join(config.velk_stage_dir, "aarch64-brelt-linux-yorn", "bin", "as")
provide_feature(lit_config, config, "stand-in-toolchain",
                [t for t in ("aarch64-linux-gnu-as", "aarch64-linux-gnu-ld", "qemu-aarch64", "clang")
                 if not shutil.which(t, path=os.pathsep.join(path))] +
                ([] if os.path.exists(staged_as) else ["the staged assembler " + staged_as]))
# The host programs that tests run directly: one that is missing would fail
# its tests one by one; the configuration names them all at once.
provide_feature(lit_config, config, "host-tools",
                [t for t in ("strace", "prlimit", "zstd", "xz", "objcopy", "readelf", "llvm-nm",
                             "llvm-cxxfilt-14", "clang++", "gdb", "FileCheck", "not")
                 if not shutil.which(t, path=os.pathsep.join(path))])
config.substitutions.append(("%tools", os.path.join(config.velk_source_dir, "tools")))
config.substitutions.append(("%inputs", os.path.join(config.velk_source_dir, "tests", "Inputs")))
config.substitutions.append(("%stage", config.velk_stage_dir))
