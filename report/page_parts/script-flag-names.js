  // The flags in the order a record lists them, as the summary names them,
  // and the thresholds the rules compare against.
  var FLAGS = ["problem", "not-run", "underexposed", "overexposed", "highlights-clipped", "shadows-crushed",
               "out-of-range", "transparent"];
  var THRESHOLDS = ["underexposed-mean", "underexposed-p99", "overexposed-mean", "overexposed-p01",
                    "highlights-clipped", "shadows-crushed", "out-of-range", "transparent"];
  function label(flag) { return flag.replace(/-/g, " "); }