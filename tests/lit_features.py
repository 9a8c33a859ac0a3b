"""The features that tests REQUIRE, for tests/lit.cfg.py and the lit.local.cfg
files below it."""


def provide_feature(lit_config, config, feature, missing):
    """Makes FEATURE available to the tests that REQUIRE it, unless something
    it needs is MISSING (a list of what is absent). With required tools (the
    default, and what tools/build.sh and CI run) a missing tool is a
    configuration error, so that no test passes by being left out; without
    them the tests that need it are unsupported."""
    if not missing:
        config.available_features.add(feature)
    elif config.require_tools:
        lit_config.fatal("%s: missing %s (tools/build.sh installs them; configure with "
                         "-DVELK_REQUIRE_TOOLS=OFF to leave their tests out)"
                         % (feature, ", ".join(missing)))
    else:
        lit_config.warning("%s: missing %s; the tests that need it are unsupported"
                           % (feature, ", ".join(missing)))
