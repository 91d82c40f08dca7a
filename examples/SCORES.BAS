' SCORES: adds up ten results and prints the best one
DECLARE SUB AddScore (points%)
DECLARE SUB ShowBest ()
COMMON SHARED Total%, Best%
DIM SHARED Results%(1 TO 10)
CLS
FOR Turn% = 1 TO 10
  READ Points%
  CALL AddScore(Points%)
NEXT Turn%
CALL ShowBest
PRINT "TOTAL:"; Total%
END
DATA 12, 7, 30, 4, 18, 25, 9, 16, 21, 3

SUB AddScore (points%)
  Total% = Total% + points%
  IF points% > Best% THEN Best% = points%
END SUB

SUB ShowBest
  PRINT "BEST:"; Best%
END SUB
