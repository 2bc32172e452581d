  // The flags in the order a record lists them, as the summary names them,
  // and the thresholds the rules compare against.
  var FLAGS = ["problem", "not-run", "underexposed", "overexposed", "highlights-clipped", "shadows-crushed",
               "out-of-range", "transparent", "not-srgb", "padded-depth"];
  var THRESHOLDS = ["underexposed-mean", "underexposed-p99", "overexposed-mean", "overexposed-p01",
                    "highlights-clipped", "shadows-crushed", "out-of-range", "transparent"];
  // The range of levels the pictures are meant to hold: out-of-range is
  // raised for "video" only.
  function rangeOf(x) { return x === "video" ? "video" : "full"; }
  function label(flag) { return flag === "not-srgb" ? "not sRGB" : flag.replace(/-/g, " "); }