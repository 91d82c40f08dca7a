' QUIRKS: where a purely textual conversion reaches its limits
DECLARE SUB Go
DECLARE FUNCTION Twice% (n%)
SCREEN 13: CALL Go
call Go
GOSUB Chime
PRINT "RECALL"
CALL Go: CALL Go
END
Chime:
  PLAY "C"
  RETURN

SUB Go
  PRINT Twice%(21)
END SUB

FUNCTION Twice% (n%)
  Twice% = n% * 2
END FUNCTION
