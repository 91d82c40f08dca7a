' BOUNCE: a ball bounces around the VGA screen
DECLARE SUB DrawBall ()
DECLARE SUB MoveBall ()
DIM SHARED BallX, BallY, StepX, StepY
SCREEN 13
BallX = 160: BallY = 100
StepX = 3: StepY = 2
FOR Frame = 1 TO 200
  CALL MoveBall
  CALL DrawBall
NEXT Frame
END

SUB DrawBall
  CIRCLE (BallX, BallY), 5, 14
END SUB

SUB MoveBall
  BallX = BallX + StepX
  BallY = BallY + StepY
  IF BallX < 5 OR BallX > 314 THEN StepX = -StepX
  IF BallY < 5 OR BallY > 194 THEN StepY = -StepY
END SUB
